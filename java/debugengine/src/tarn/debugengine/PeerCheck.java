package tarn.debugengine;

import java.io.IOException;
import java.net.InetAddress;
import java.net.Socket;
import java.nio.ByteOrder;
import java.nio.file.DirectoryStream;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.HashSet;
import java.util.List;
import java.util.Set;

/**
 * Who is at the other end of a loopback connection to our debug port. The
 * port is open to every local user until the program's agent has connected,
 * so before the handshake the engine makes sure the peer is the program it
 * started: the kernel's table of TCP sockets (/proc/net/tcp and tcp6) names
 * the peer socket's owner and inode, and the program (or a process it
 * started) must hold that socket among its open files (/proc/PID/fd).
 */
final class PeerCheck {
    private PeerCheck() {}

    /** A row of the kernel's socket table. */
    static final class Row {
        final InetAddress localAddress;
        final int localPort;
        final InetAddress remoteAddress;
        final int remotePort;
        final long uid;
        final long inode;

        Row(InetAddress localAddress, int localPort, InetAddress remoteAddress, int remotePort, long uid,
            long inode) {
            this.localAddress = localAddress;
            this.localPort = localPort;
            this.remoteAddress = remoteAddress;
            this.remotePort = remotePort;
            this.uid = uid;
            this.inode = inode;
        }
    }

    /**
     * Null when the peer of `socket` is `program` (or one of its
     * descendants) and runs as our user; otherwise why not.
     */
    static String refusal(Socket socket, Process program) {
        List<Row> rows = new ArrayList<>();
        boolean readable = false;
        for (String table : new String[] {"/proc/net/tcp", "/proc/net/tcp6"}) {
            try {
                rows.addAll(parse(Files.readAllLines(Paths.get(table))));
                readable = true;
            } catch (IOException | RuntimeException e) {
                // one of the two may be missing (no IPv6)
            }
        }
        if (!readable) {
            // No socket table (no /proc mounted): nothing can be checked. The
            // port still listens on the loopback interface only.
            Engine.trace("peer not checked: no /proc/net/tcp");
            return null;
        }
        // The peer's socket: its local end is the peer's address, its remote
        // end ours.
        Row peer = null;
        for (Row r : rows)
            if (r.localPort == socket.getPort() && r.remotePort == socket.getLocalPort()
                && r.localAddress.equals(socket.getInetAddress())
                && r.remoteAddress.equals(socket.getLocalAddress()))
                peer = r;
        if (peer == null)
            return "no socket of the peer " + socket.getRemoteSocketAddress() + " in the socket table";
        long uid = ourUid();
        if (uid < 0 || peer.uid != uid)
            return "the peer runs as user " + peer.uid + ", not " + uid;
        Set<Long> pids = new HashSet<>();
        pids.add(program.pid());
        program.toHandle().descendants().forEach(h -> pids.add(h.pid()));
        String target = "socket:[" + peer.inode + "]";
        boolean anyFolderRead = false;
        for (long pid : pids) {
            try (DirectoryStream<Path> fds = Files.newDirectoryStream(Paths.get("/proc/" + pid + "/fd"))) {
                anyFolderRead = true;
                for (Path fd : fds) {
                    try {
                        if (Files.readSymbolicLink(fd).toString().equals(target))
                            return null;
                    } catch (IOException e) {
                        // closed meanwhile
                    }
                }
            } catch (IOException | RuntimeException e) {
                // gone, or not ours to read
            }
        }
        if (!anyFolderRead) {
            // The program's open files cannot be read (/proc mounted with
            // hidepid, say): the owner's check above is all there is.
            Engine.trace("peer checked by its user only: /proc/" + program.pid() + "/fd unreadable");
            return null;
        }
        return "the peer's socket " + target + " is not the program's";
    }

    static long ourUid() {
        try {
            return new com.sun.security.auth.module.UnixSystem().getUid();
        } catch (LinkageError | RuntimeException e) {
            // a runtime without jdk.security.auth: "Uid:\treal\teffective..."
        }
        try {
            for (String line : Files.readAllLines(Paths.get("/proc/self/status")))
                if (line.startsWith("Uid:"))
                    return Long.parseLong(line.substring(4).trim().split("\\s+")[0]);
        } catch (IOException | RuntimeException e) {
            // unknown: every peer is refused
        }
        return -1;
    }

    /**
     * The rows of /proc/net/tcp or tcp6: "sl local rem st tx:rx tr:when
     * retrnsmt uid timeout inode ...", an address in hexadecimal as the
     * kernel keeps it, 32-bit words in the machine's byte order, the port in
     * hexadecimal after a colon.
     */
    static List<Row> parse(List<String> lines) throws IOException {
        List<Row> rows = new ArrayList<>();
        for (int i = 1; i < lines.size(); ++i) {
            String[] f = lines.get(i).trim().split("\\s+");
            if (f.length < 10)
                continue;
            int lc = f[1].indexOf(':'), rc = f[2].indexOf(':');
            if (lc < 0 || rc < 0)
                continue;
            rows.add(new Row(address(f[1].substring(0, lc)), Integer.parseInt(f[1].substring(lc + 1), 16),
                             address(f[2].substring(0, rc)), Integer.parseInt(f[2].substring(rc + 1), 16),
                             Long.parseLong(f[7]), Long.parseLong(f[9])));
        }
        return rows;
    }

    /** An IPv4-mapped IPv6 address comes out as the IPv4 address, as Java's sockets give it. */
    private static InetAddress address(String hex) throws IOException {
        if (hex.length() != 8 && hex.length() != 32)
            throw new IOException("an address of " + hex.length() + " digits");
        byte[] b = new byte[hex.length() / 2];
        boolean little = ByteOrder.nativeOrder() == ByteOrder.LITTLE_ENDIAN;
        for (int w = 0; w < b.length / 4; ++w) {
            int v = (int) Long.parseLong(hex.substring(w * 8, w * 8 + 8), 16);
            if (little)
                v = Integer.reverseBytes(v);
            for (int k = 0; k < 4; ++k)
                b[w * 4 + k] = (byte) (v >>> (24 - 8 * k));
        }
        return InetAddress.getByAddress(b);
    }
}
