# Sources of the download side: engines (no widgets) and windows.
set(DOWNLOAD_CORE_SOURCES
    download/ExportBlobField.cpp
    download/BrowseForFolder.cpp
)
set(DOWNLOAD_GUI_SOURCES
    download/DownloadPanel.cpp
)
