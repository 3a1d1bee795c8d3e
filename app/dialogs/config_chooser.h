// m_Config: the modeless chooser of the sensor configuration file (CameraConfig/ in the
// program folder). "Save" sets the chosen path, reports it (WM_USER + 0x23) and closes;
// "export" asks for the current configuration to be written and exported (0x24) and
// stays open; "Cancel" closes. The main window keeps one chooser at a time and reads
// the chosen path from it.
#pragma once
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

class QComboBox;

class m_Config : public QDialog {
 public:
  enum ControlId : int { IDC_CONFIG_PATH = 1393, IDC_EXPORT = 1400 };

  // `post` delivers a user message number to the main window (posted, not run here).
  m_Config(QWidget* parent, std::function<void(int)> post, std::string programFolder);

  // The path in use, set before the dialog is shown; the list then selects its file.
  void SetCurrentPath(const std::string& path);
  const std::string& ChosenPath() const { return m_strChosenPath; }
  QComboBox* List() const { return m_pList; }

  void OnSave();
  void OnExport();

 private:
  void Fill();

  QComboBox* m_pList = nullptr;
  std::vector<std::string> m_Names;
  std::string m_strProgramFolder;  // ends in '/'
  std::string m_strCurrentPath;
  std::string m_strChosenPath;
  std::function<void(int)> m_Post;
};
