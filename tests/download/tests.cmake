# Tests of the download side.
