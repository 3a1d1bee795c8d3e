// CIniFile: the small modal chooser of a test-parameter file ("Ini File"): a path typed
// or picked with the open-file dialog ("..."), confirmed with OK. UI thread only.
#pragma once
#include <QDialog>
#include <functional>
#include <string>

class QLineEdit;

class CIniFile : public QDialog {
  Q_OBJECT

 public:
  explicit CIniFile(QWidget* parent = nullptr);
  void SetPath(const std::string& path);
  std::string Path() const { return m_strPath; }
  void SetCaption(const std::string& caption);
  QLineEdit* Edit() const { return m_pEdit; }

  // The open-file dialog of "..." (tests replace it): the chosen path, empty when cancelled.
  std::function<QString(QWidget* parent)> browse;

  void OnBnClickedBrowse();
  void accept() override;

 private:
  std::string m_strPath;
  QLineEdit* m_pEdit = nullptr;
};
