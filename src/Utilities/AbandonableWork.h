#pragma once

// Work the process may leave unfinished when it ends: decodes of pictures, pure functions of bytes whose results
// nobody needs once the application quits. Nothing stops a decoder in the middle of a picture, and a pool thread still
// inside one must not outlive the application object and the statics it uses, so a process that quits while such work
// runs ends without running them, once the library is closed and nothing that writes data is left.
class AbandonableWork {
public:
    // Counts as running while it exists, when it was let in.
    class Running {
    public:
        ~Running();
        Running(const Running&) = delete;
        Running& operator=(const Running&) = delete;

        // False once the application began to quit: the work is not to start.
        explicit operator bool() const { return m_admitted; }

    private:
        friend class AbandonableWork;
        explicit Running(bool admitted) : m_admitted(admitted) {}

        bool m_admitted;
    };

    // Held by a pool thread around its work, and checked before the work starts.
    static Running begin();
    // From now on no such work begins; the loop has ended.
    static void beginQuitting();
    static bool isQuitting();
    // The last step of quitting: while such work still runs the process ends here, with the status, and otherwise the
    // usual teardown follows (and the leak check of sanitised builds with it).
    static void endProcessIfRunning(int status);
};
