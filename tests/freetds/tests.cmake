# Tests of the SQL Server path through the real FreeTDS driver and a loopback test server.
