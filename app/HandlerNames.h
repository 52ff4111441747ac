#pragma once

// The names the error report gives the twelve handlers that carry an error
// trap, each with its leading "in " and trailing blank, exactly as shown.
namespace HandlerName {
inline constexpr const char* Form1_NextClick = "in Vantrel11/7/2013.Form1.PushButton2_Click ";
inline constexpr const char* Form1_TestConnectionClick = "in Vantrel11/7/2013.Form1.PushButton3_Click ";
inline constexpr const char* Form1_HelpClick = "in Vantrel11/7/2013.Form1.PushButton5_Click ";
inline constexpr const char* Form2_Load = "in Vantrel.Form2.Form_Load ";
inline constexpr const char* Form2_DownloadClick = "in Vantrel11/7/2013.Form2.PushButton1_Click ";
inline constexpr const char* Form2_BrowseClick = "in Vantrel11/7/2013.Form2.PushButton2_Click ";
inline constexpr const char* Form2_PrefixHelpClick = "in Vantrel11/7/2013.Form2.PushButton5_Click ";
inline constexpr const char* Form2_ExtensionHelpClick = "in Vantrel11/7/2013.Form2.PushButton8_Click ";
inline constexpr const char* Form2_AddFilesClick = "in Vantrel11/7/2013.Form2.PushButton3_Click ";
inline constexpr const char* Form2_AddFolderClick = "in Vantrel11/7/2013.Form2.PushButton4_Click ";
inline constexpr const char* Form2_UploadClick = "in Vantrel11/7/2013.Form2.PushButton7_Click ";
inline constexpr const char* Form2_SwitchDatabaseClick = "in Vantrel11/7/2013.Form2.PushButton6_Click ";
}  // namespace HandlerName
