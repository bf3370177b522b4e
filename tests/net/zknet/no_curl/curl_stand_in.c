/* A library named libcurl.so.4 with none of libcurl's functions. */
int zk_not_curl(void) { return 0; }
