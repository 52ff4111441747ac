# Sources of the upload side: engines (no widgets) and windows.
set(UPLOAD_CORE_SOURCES
    upload/ImportBlobFile.cpp
    upload/FolderWalk.cpp
)
set(UPLOAD_GUI_SOURCES
    upload/UploadPanel.cpp
)
