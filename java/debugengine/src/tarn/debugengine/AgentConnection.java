package tarn.debugengine;

import com.sun.jdi.connect.spi.ClosedConnectionException;
import com.sun.jdi.connect.spi.Connection;
import java.io.EOFException;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.net.Socket;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * The debug wire to the program's agent over a socket we accepted (and
 * checked) ourselves. JDWP frames every packet by its first four bytes, a
 * big-endian length that counts those four bytes too; the header is 11 bytes.
 * Reading and writing may go on at once on different threads.
 */
final class AgentConnection extends Connection {
    static final byte[] Handshake = "JDWP-Handshake".getBytes(StandardCharsets.US_ASCII);
    private static final int HeaderLength = 11;

    private final Socket socket;
    private final InputStream in;
    private final OutputStream out;
    private final Object readLock = new Object();
    private final Object writeLock = new Object();
    private volatile boolean open = true;

    /** Wraps a socket whose handshake is done. */
    AgentConnection(Socket socket) throws IOException {
        this.socket = socket;
        this.in = socket.getInputStream();
        this.out = socket.getOutputStream();
    }

    /**
     * The handshake: the debugger sends the 14 bytes, the agent answers with
     * the same 14. Anything else is not a JDWP agent. The socket's read
     * timeout bounds the wait.
     */
    static void handshake(Socket socket) throws IOException {
        OutputStream o = socket.getOutputStream();
        o.write(Handshake);
        o.flush();
        byte[] answer = readFully(socket.getInputStream(), new byte[Handshake.length], 0, Handshake.length);
        if (answer == null || !Arrays.equals(answer, Handshake))
            throw new IOException("the peer did not answer the JDWP handshake");
    }

    /** Fills b[off, off + len); null at the end of the stream before the first byte. */
    private static byte[] readFully(InputStream in, byte[] b, int off, int len) throws IOException {
        int start = off;
        while (len > 0) {
            int n = in.read(b, off, len);
            if (n < 0) {
                if (off == start)
                    return null;
                throw new EOFException("the debug connection ended within a packet");
            }
            off += n;
            len -= n;
        }
        return b;
    }

    @Override
    public byte[] readPacket() throws IOException {
        if (!open)
            throw new ClosedConnectionException("the debug connection is closed");
        synchronized (readLock) {
            try {
                byte[] head = readFully(in, new byte[4], 0, 4);
                if (head == null)
                    return new byte[0]; // the end of the stream, as the interface asks
                int length = ((head[0] & 0xff) << 24) | ((head[1] & 0xff) << 16) | ((head[2] & 0xff) << 8)
                             | (head[3] & 0xff);
                if (length < HeaderLength)
                    throw new IOException("a debug packet of length " + length);
                byte[] packet = Arrays.copyOf(head, length);
                readFully(in, packet, 4, length - 4);
                return packet;
            } catch (IOException e) {
                if (!open)
                    throw new ClosedConnectionException("the debug connection is closed");
                throw e;
            }
        }
    }

    @Override
    public void writePacket(byte[] packet) throws IOException {
        if (!open)
            throw new ClosedConnectionException("the debug connection is closed");
        if (packet.length < HeaderLength)
            throw new IllegalArgumentException("a debug packet needs " + HeaderLength + " bytes");
        int length = ((packet[0] & 0xff) << 24) | ((packet[1] & 0xff) << 16) | ((packet[2] & 0xff) << 8)
                     | (packet[3] & 0xff);
        if (length < HeaderLength || length > packet.length)
            throw new IllegalArgumentException("a debug packet's length field says " + length);
        synchronized (writeLock) {
            try {
                out.write(packet, 0, length);
                out.flush();
            } catch (IOException e) {
                if (!open)
                    throw new ClosedConnectionException("the debug connection is closed");
                throw e;
            }
        }
    }

    @Override
    public void close() throws IOException {
        open = false;
        socket.close();
    }

    @Override
    public boolean isOpen() {
        return open;
    }
}
