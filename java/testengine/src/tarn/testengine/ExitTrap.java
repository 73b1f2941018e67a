package tarn.testengine;

import java.security.Permission;

/**
 * Keeps a test from ending the engine with System.exit: while a run is armed,
 * an exit throws {@link Exit} in the test instead, and the test is reported
 * as aborted. It allows everything else. A Java runtime that no longer lets a
 * program set a security manager has no trap: an exit then ends the engine,
 * and the window reports the test that was running as aborted.
 */
@SuppressWarnings("removal")
final class ExitTrap extends SecurityManager {
    static volatile boolean armed;

    /** What System.exit throws in a test. Its message names the status. */
    static final class Exit extends SecurityException {
        private static final long serialVersionUID = 1L;

        Exit(int status) {
            super("System.exit(" + status + ")");
        }
    }

    private ExitTrap() {}

    static boolean install() {
        try {
            System.setSecurityManager(new ExitTrap());
            return true;
        } catch (UnsupportedOperationException | SecurityException e) {
            return false;
        }
    }

    @Override
    public void checkExit(int status) {
        if (armed)
            throw new Exit(status);
    }

    @Override
    public void checkPermission(Permission perm) {}

    @Override
    public void checkPermission(Permission perm, Object context) {}
}
