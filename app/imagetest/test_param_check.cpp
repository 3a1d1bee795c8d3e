/*
 * Lists, in a fixed order, each stored size the frame cannot hold: enabled MTF blocks, the shading
 * block, the colour and grey-scale patches, the chart search area, and the reduction of each
 * switched-on POG class. An empty list means everything fits.
 */
#include "app/imagetest/test_param_check.h"

namespace {

// Width at least 2, height at least 1, and each side at most the frame's side minus 4: in a
// 640x480 frame 636x476 fits and 637x476 does not.
bool Fits(int w, int h, int W, int H) { return w >= 2 && h > 0 && w <= W - 4 && h <= H - 4; }

std::string Size(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

}  // namespace

std::vector<std::string> CheckTestParams(const CcmTestParams& p, int W, int H) {
  std::vector<std::string> out;
  const std::string frame = " does not fit the " + Size(W, H) + " frame";
  for (int n = 0; n < 20; ++n) {
    const MtfBlockParams& b = p.mtf[n];
    if (b.enable && !Fits(b.width, b.height, W, H))
      out.push_back("MTF block B" + std::to_string(n) + " " + Size(b.width, b.height) + frame);
  }
  if (!Fits(p.Shading_WOI_width, p.Shading_WOI_height, W, H))
    out.push_back("Shading block " + Size(p.Shading_WOI_width, p.Shading_WOI_height) + frame);
  // A patch needs a whole pixel pair after its corner is made even.
  if (!Fits(p.Color_Width, p.Color_Height, W, H) || p.Color_Width < 3)
    out.push_back("Colour patch " + Size(p.Color_Width, p.Color_Height) + frame);
  if (!Fits(p.GrayScale_Width, p.GrayScale_Height, W, H) || p.GrayScale_Width < 3)
    out.push_back("Grey-scale patch " + Size(p.GrayScale_Width, p.GrayScale_Height) + frame);
  // The search area is given in percent, so only a positive size and a frame over 18 pixels each
  // way are checked here.
  if (p.Position_Width <= 0 || p.Position_Height <= 0 || W <= 18 || H <= 18)
    out.push_back("Chart search area " + std::to_string(p.Position_Width) + "% x " +
                  std::to_string(p.Position_Height) + "%" + frame);
  static const char* const kPog[3] = {"SIR_POG", "MIR_POG", "BIR_POG"};
  // Only classes whose POG_bTestEn is set are checked; a switched-off class may keep any
  // reduction.
  for (int c = 0; c < 3; ++c)
    if (p.pog[c].POG_bTestEn && p.pog[c].POG_iZoomRate <= 0)
      out.push_back(std::string(kPog[c]) + " POG_iZoomRate " + std::to_string(p.pog[c].POG_iZoomRate) +
                    " must be 1 or more");
  return out;
}
