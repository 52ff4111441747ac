# Sources of the upload side: engines (no widgets) and windows.
set(UPLOAD_CORE_SOURCES)
set(UPLOAD_GUI_SOURCES)
