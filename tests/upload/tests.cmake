# Tests of the upload side.
