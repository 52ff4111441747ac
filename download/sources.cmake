# Sources of the download side: engines (no widgets) and windows.
set(DOWNLOAD_CORE_SOURCES)
set(DOWNLOAD_GUI_SOURCES)
