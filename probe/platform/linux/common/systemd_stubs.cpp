// libdbus's archive refers to two calls of libsystemd, which only a bus
// daemon started by systemd makes (to take the sockets systemd opened for
// it). A client never reaches them; these answer as a process that systemd
// handed no socket.
extern "C" {

int sd_listen_fds(int) { return 0; }

int sd_is_socket(int, int, int, int) { return 0; }
}
