// The process-wide error chain.
#define TVX_MODULE "error"
#include "tavrix/error.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

// The chain keeps at most this many entries; older ones are dropped first so
// that a long-lived process does not grow without bound.  Nothing reads the
// chain, so only the order of what is kept matters.
constexpr int kMaxEntries = 1024;

// Guards the three variables below. Between locked sections chain_first and chain_last are either
// both null or both set, and chain_count equals the number of linked entries.
std::mutex chain_lock;
error_entry *chain_first = nullptr;
error_entry *chain_last = nullptr;
int chain_count = 0;

// Releases an entry with its two string copies, either of which may be null. The entry must
// already be unlinked from the chain.
void free_entry(error_entry *e) {
    free(e->file);
    free(e->message);
    free(e);
}

// Lets the compiler check the arguments from the fifth on against the format in the fourth. Each
// err_ function below passes its own code and a fixed format, so caller text travels only as an
// argument and a % in it is printed as it stands.
__attribute__((format(printf, 4, 5)))
void record(int code, const char *file, int line, const char *fmt, ...) {
    char message[1024];
    va_list ap;
    va_start(ap, fmt);
    // Longer text is cut to 1023 characters plus the terminator; only a negative result counts as
    // failure and leaves the message empty.
    int n = vsnprintf(message, sizeof message, fmt, ap);
    va_end(ap);
    if (n < 0)
        message[0] = '\0';

    // calloc leaves next null, which ends the list once this entry becomes the tail. Without
    // memory the error goes unrecorded.
    auto *e = static_cast<error_entry *>(calloc(1, sizeof(error_entry)));
    if (!e)
        return;
    e->code = code;
    e->line = line;
    // Both strings are copied, so the entry does not depend on the caller's buffers or on the
    // local message array.
    e->file = file ? strdup(file) : nullptr;
    e->message = strdup(message);

    error_entry *dropped = nullptr;
    {
        std::lock_guard<std::mutex> guard(chain_lock);
        if (!chain_last) {
            chain_first = chain_last = e;
        } else {
            chain_last->next = e;
            chain_last = e;
        }
        // With 1024 entries held, the new one makes 1025, so the oldest is unlinked and the count
        // returns to 1024. The new entry is already linked, so dropped->next is never null here.
        if (++chain_count > kMaxEntries) {
            dropped = chain_first;
            chain_first = dropped->next;
            chain_count--;
        }
    }
    if (dropped)
        free_entry(dropped);
}

// The returned pointer must be used rather than buf, because GNU strerror_r may return a static
// string and leave buf untouched.
const char *system_text(int err) {
    // strerror is not required to be thread-safe; strerror_r (GNU) is.
    static thread_local char buf[256];
    return strerror_r(err, buf, sizeof buf);
}

} // namespace

extern "C" {

void err_internal_commit_parent(const char *file, int line, int a, int b) {
    record(1, file, line, "Internal error: context that requires parent commit too low in context stack: %d, %d", a, b);
}
void err_arg(const char *file, int line, const char *name) {
    record(2, file, line, "Invalid argument: %s", name ? name : "(null)");
}
void err_field(const char *file, int line, const char *a, const char *b, const char *c) {
    record(3, file, line, "Field %s.%s has no meaning in context %s", a ? a : "(null)", b ? b : "(null)",
           c ? c : "(null)");
}
void err_field_read_only(const char *file, int line, const char *a, const char *b, const char *c) {
    record(4, file, line, "Field %s.%s cannot be changed: %s", a ? a : "(null)", b ? b : "(null)", c ? c : "(null)");
}
void err_memory(const char *file, int line, int size) {
    record(5, file, line, "Could not allocated memory: %d bytes", size);
}
void err_buffer(const char *file, int line, int needed, int size) {
    // The message names the available size first, the reverse of the parameter order.
    record(6, file, line, "Buffer too small %d and needing %d", size, needed);
}
void err_connect(const char *file, int line, int err) {
    record(7, file, line, "Could not connect: %d: %s", err, system_text(err));
}
void err_read(const char *file, int line, int err) {
    record(8, file, line, "Could not read from socket: %d: %s", err, system_text(err));
}
void err_write(const char *file, int line, int err) {
    record(9, file, line, "Could not write to socket: %d: %s", err, system_text(err));
}
void err_cli_response(const char *file, int line, const char *text) {
    record(10, file, line, "Invalid response: %s", text ? text : "(null)");
}
void err_cli_error(const char *file, int line, const char *text) {
    record(11, file, line, "CLI command error: %s", text ? text : "(null)");
}
void err_cli_incomplete(const char *file, int line, const char *) {
    record(12, file, line, "%s", "Invalid/incomplete response received from server");
}
void err_cli_file(const char *file, int line, const char *a, const char *b) {
    // Reads errno before any other call can change it; the caller must likewise report before
    // errno is overwritten.
    int saved = errno;
    record(13, file, line, "Error %s file '%s': %s", a ? a : "(null)", b ? b : "(null)", system_text(saved));
}
void err_field_no_init(const char *file, int line, const char *name) {
    record(14, file, line,
           "Field '%s' is disabled for the current object. This might be because you are trying to use a "
           "function/field that does not comply with your Quorel server",
           name ? name : "(null)");
}
void err_custom(const char *file, int line, const char *text) {
    record(16, file, line, "Error: %s", text ? text : "(null)");
}

void errors_clear(void) {
    error_entry *e;
    {
        // Detaches the whole list under the lock and frees it afterwards, so other threads can
        // record into a fresh chain meanwhile.
        std::lock_guard<std::mutex> guard(chain_lock);
        e = chain_first;
        chain_first = chain_last = nullptr;
        chain_count = 0;
    }
    while (e) {
        error_entry *next = e->next;
        free_entry(e);
        e = next;
    }
}

const error_entry *errors_first(void) {
    // The lock covers only reading the pointer. The entry still belongs to the chain and lasts
    // until errors_clear or the size limit drops it.
    std::lock_guard<std::mutex> guard(chain_lock);
    return chain_first;
}

int errors_count(void) {
    std::lock_guard<std::mutex> guard(chain_lock);
    return chain_count;
}

} // extern "C"
