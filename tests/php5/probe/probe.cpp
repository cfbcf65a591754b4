// The stand-in library of the binding tests (see tavrix/probe.h).
#include "tavrix/probe.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "tavrix/alive.h"

// The name is stored inside the record, so probe_domain_name hands out a pointer that is good only
// until the record is freed.
struct domain {
    char name[64];
};
struct account {
    int unused;
};
struct listener {
    int unused;
};

extern "C" {

// Each function below adds one before anything else, even when it is given null. A test that reads
// the counter before and after a wrapper call can therefore tell whether the library was reached.
int probe_calls = 0;
const char *probe_last_text = nullptr;
static int listeners_freed = 0;
static char mixed_buffer[512];

int probe_int(int value) {
    ++probe_calls;
    return value;
}

long long probe_longlong(long long value) {
    ++probe_calls;
    return value;
}

double probe_double(double value) {
    ++probe_calls;
    return value;
}

const char *probe_text(const char *text) {
    ++probe_calls;
    // Keeps the caller's pointer, not a copy of the text.
    probe_last_text = text;
    return text;
}

const char *probe_fixed_text(void) {
    ++probe_calls;
    return "fixed text";
}

const char *probe_no_text(void) {
    ++probe_calls;
    return nullptr;
}

int probe_text_length(char *text) {
    ++probe_calls;
    // -1 tells a null pointer from an empty text, which gives 0.
    return text ? int(strlen(text)) : -1;
}

void probe_nothing(void) { ++probe_calls; }

domain *probe_domain_new(const char *name) {
    ++probe_calls;
    domain *d = static_cast<domain *>(calloc(1, sizeof(domain)));
    // A null name becomes an empty one, and a name longer than 63 characters is cut, always with a
    // terminating NUL.
    snprintf(d->name, sizeof d->name, "%s", name ? name : "");
    tvx_record_born(d, "domain");
    return d;
}

domain *probe_domain_none(void) {
    ++probe_calls;
    return nullptr;
}

domain *probe_domain_same(domain *d) {
    ++probe_calls;
    return d;
}

const char *probe_domain_name(domain *d) {
    ++probe_calls;
    return d ? d->name : nullptr;
}

void probe_domain_free(domain *d) {
    ++probe_calls;
    // The record is marked dead while its address still belongs to it; after free the allocator
    // may give that address to a new record.
    tvx_record_dead(d);
    free(d);
}

account *probe_account_new(void) {
    ++probe_calls;
    account *a = static_cast<account *>(calloc(1, sizeof(account)));
    tvx_record_born(a, "account");
    return a;
}

listener *probe_listener_new(void) {
    ++probe_calls;
    listener *l = static_cast<listener *>(calloc(1, sizeof(listener)));
    tvx_record_born(l, "listener");
    return l;
}

void listener_destroy(void *record) {
    ++probe_calls;
    if (!record)
        return;
    tvx_record_dead(record);
    free(record);
    ++listeners_freed;
}

int probe_listeners_freed(void) {
    ++probe_calls;
    return listeners_freed;
}

const char *probe_mixed(domain *d, int n, const char *text, double x, account *a) {
    ++probe_calls;
    // All calls share one static buffer, so the next call overwrites the text returned here. Null
    // pointers print as "-".
    snprintf(mixed_buffer, sizeof mixed_buffer, "%s|%d|%s|%g|%s", d ? d->name : "-", n, text ? text : "-", x,
             a ? "account" : "-");
    return mixed_buffer;
}

int probe_nine(int a1, int a2, int a3, int a4, int a5, int a6, int a7, int a8, int a9) {
    ++probe_calls;
    // Each argument fills its own decimal digit: 1 to 9 in order give 987654321, and any two
    // swapped arguments give another number.
    return a1 + a2 * 10 + a3 * 100 + a4 * 1000 + a5 * 10000 + a6 * 100000 + a7 * 1000000 + a8 * 10000000 +
           a9 * 100000000;
}

} // extern "C"
