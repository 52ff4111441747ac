#pragma once

// The names the "Application Error" report gives the handlers that carry an
// error trap, each with its leading "in " and trailing blank, exactly as
// shown to the user (and as support reads them back from a screenshot).
namespace gui::handler {
inline constexpr const char* kNext = "in Vantrel11/7/2013.Form1.PushButton2_Click ";
inline constexpr const char* kHelp = "in Vantrel11/7/2013.Form1.PushButton5_Click ";
inline constexpr const char* kTransferWindowLoad = "in Vantrel.Form2.Form_Load ";
inline constexpr const char* kDownload = "in Vantrel11/7/2013.Form2.PushButton1_Click ";
inline constexpr const char* kBrowseFolder = "in Vantrel11/7/2013.Form2.PushButton2_Click ";
inline constexpr const char* kPrefixHelp = "in Vantrel11/7/2013.Form2.PushButton5_Click ";
inline constexpr const char* kExtensionHelp = "in Vantrel11/7/2013.Form2.PushButton8_Click ";
inline constexpr const char* kAddFiles = "in Vantrel11/7/2013.Form2.PushButton3_Click ";
inline constexpr const char* kAddFolder = "in Vantrel11/7/2013.Form2.PushButton4_Click ";
inline constexpr const char* kUpload = "in Vantrel11/7/2013.Form2.PushButton7_Click ";
inline constexpr const char* kSwitchDatabase = "in Vantrel11/7/2013.Form2.PushButton6_Click ";
}  // namespace gui::handler
