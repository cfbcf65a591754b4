/* The binding's type registry: one type record per record type of the
 * interface, the cast lists, the binding's type module and the process-wide
 * chain of type modules that every module of this binding kind shares.
 *
 * Nothing here touches a PHP engine.  The two engine-specific steps, reading
 * and publishing the constant that names the registry's head, come in
 * through swig_registry_hooks; each binding fills them for its engine. */
#ifndef TAVRIX_BINDING_REGISTRY_H
#define TAVRIX_BINDING_REGISTRY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Number of type records; the generated index header holds the same figure. */
#define SWIG_TYPE_COUNT 163

/* Name of the PHP constant that holds the address of the registry's head. */
#define SWIG_RUNTIME_CONSTANT "swig_runtime_data_type_pointer"

struct swig_type_record;
struct swig_cast_record;

typedef void *(*swig_converter_func)(void *pointer, int *newmemory);
typedef struct swig_type_record *(*swig_dycast_func)(void **pointer);

typedef struct swig_type_record {
    const char *name;                    /* "_p_session" */
    const char *pretty_name;             /* "struct session *" */
    swig_dycast_func dcast;              /* the dynamic cast: none for every type */
    struct swig_cast_record *cast_list;  /* types that may stand for this one */
    void *client_data;                   /* address of the resource type id */
    int owns_client_data;                /* 0 */
} swig_type_record;

typedef struct swig_cast_record {
    swig_type_record *type;
    swig_converter_func converter;       /* none for every entry */
    struct swig_cast_record *next;
    struct swig_cast_record *prev;
} swig_cast_record;

typedef struct swig_module_record {
    swig_type_record **types;            /* count + 1 entries, ended by none */
    size_t count;
    struct swig_module_record *next;     /* circular list of the registry */
    swig_type_record **initial_types;    /* the static records, name-sorted */
    swig_cast_record **initial_casts;    /* per type its static cast array */
    void *client_data;                   /* always none */
} swig_module_record;

/* The payload of every resource the binding makes.  serial is the life of
 * the record the resource was made for (tvx_record_serial_as) and request
 * the number of the request that made it (swig_request_number): a resource
 * whose record was freed, even if another record now lives at the same
 * address, or that an earlier request made, carries no record.  checked is
 * the count of deaths (tvx_record_deaths) read before the record was last
 * found alive with that serial, in this request, under the resource's own
 * type: while the count reads the same, the record needs no look-up (a
 * request's start moves the count, see tvx_record_recheck).  A resource
 * made for no live record has TVX_W_NEVER_CHECKED there. */
typedef struct swig_resource_value {
    void *pointer;
    int newobject;
    unsigned long long serial;
    unsigned long long request;
    unsigned long long checked;
} swig_resource_value;

/* A count of deaths that tvx_record_deaths never reads. */
#define TVX_W_NEVER_CHECKED (~0ULL)

/* The engine side of the registry.  get returns the module record that the
 * registry constant names (none when the constant is missing or not an
 * integer); set publishes the constant.  ctx is handed back unchanged (the
 * thread-safe PHP 5 engines need their thread resource table there).
 * thread_safe = 1 keeps swig_cast_lookup from reordering cast lists, since
 * request threads then look them up concurrently. */
typedef struct swig_registry_hooks {
    swig_module_record *(*get)(void *ctx);
    void (*set)(swig_module_record *module, void *ctx);
    void *ctx;
    int thread_safe;
} swig_registry_hooks;

/* The binding's own type module; types[i] is the type of index i of the
 * generated index list (binding/common/types.txt, line i + 1). */
extern swig_module_record swig_module;

/* The resource type id of each type, filled by swig_register_resource_types;
 * types[i]->client_data points at entry i.  Not exported: every wrapper
 * reads it in place. */
extern __attribute__((visibility("hidden"))) int swig_resource_type_ids[SWIG_TYPE_COUNT];

/* Links the binding's module into the registry (or starts the registry) and
 * fills its types array.  Called once, first thing in module start-up. */
void swig_module_init(const swig_registry_hooks *hooks);

/* The same for any module record: initial_types / initial_casts are the
 * module's static arrays (count entries each), module->types must point at
 * room for count + 1 entries. */
void swig_module_link(swig_module_record *module, swig_type_record **initial_types,
                      swig_cast_record **initial_casts, const swig_registry_hooks *hooks);

/* Registers one engine resource type per type of the binding's module,
 * named like the type, through register_type (which returns the engine's
 * id), keeps the ids in swig_resource_type_ids and points every type's
 * client data at its id. */
void swig_register_resource_types(int (*register_type)(const char *name, void *ctx), void *ctx);

/* Searches the modules from start up to, not including, end. */
swig_type_record *swig_type_lookup_mangled(swig_module_record *start, swig_module_record *end, const char *name);
swig_cast_record *swig_cast_lookup(const char *name, swig_type_record *type);
void *swig_cast_apply(swig_cast_record *cast, void *pointer);
void swig_type_client_data_set(swig_type_record *type, void *client_data);

/* The resource type id a type's client data names; 0 when it has none. */
int swig_type_resource_id(const swig_type_record *type);

/* Exact values of the wrappers' arguments. */
/* The exact integer a double stands for: 1 and *out when the double has no
 * fraction and lies within [lo, hi], else 0 (NaN and infinities too). */
static inline int tvx_w_double_exact(double d, long long lo, long long hi, long long *out)
{
    /* 2^63 as a double; every double below it converts without overflow. */
    const double limit = 9223372036854775808.0;
    if (!(d >= -limit && d < limit) || d != (double)(long long)d)
        return 0;
    if ((long long)d < lo || (long long)d > hi)
        return 0;
    *out = (long long)d;
    return 1;
}

/* 1 when the double nearest to the integer v is v itself, else 0: a float
 * parameter refuses an integer it would round. */
static inline int tvx_w_integer_fits_double(long long v)
{
    /* Every integer of at most 53 significant bits is a double exactly. */
    const long long exact = 9007199254740992LL; /* 2^53 */
    double d;
    if (v >= -exact && v <= exact)
        return 1;
    d = (double)v;
    return d >= -9223372036854775808.0 && d < 9223372036854775808.0 && (long long)d == v;
}

/* The text of a number as a float parameter takes it: 0 when it is integer
 * text (blanks, a sign, digits, blanks) whose value no double holds exactly,
 * or one beyond 64 bits; else 1 (text with a fraction or an exponent stands
 * for a float already).  Works on 32-bit engines too, whose integers are
 * shorter than the text. */
static inline int tvx_w_text_fits_double(const char *text, size_t length)
{
    const char *p = text, *end = text + length;
    unsigned long long magnitude = 0;
    double d;
    int digits = 0;
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f'))
        ++p;
    if (p < end && (*p == '+' || *p == '-'))
        ++p;
    for (; p < end && *p >= '0' && *p <= '9'; ++p, ++digits) {
        unsigned d10 = (unsigned)(*p - '0');
        if (magnitude > (18446744073709551615ULL - d10) / 10)
            return 0; /* beyond 64 bits */
        magnitude = magnitude * 10 + d10;
    }
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f'))
        ++p;
    if (!digits || p != end)
        return 1; /* not integer text */
    if (magnitude <= 9007199254740992ULL)
        return 1;
    d = (double)magnitude;
    return d < 18446744073709551616.0 && (unsigned long long)d == magnitude;
}

/* The text of a refused integer argument. */
#define TVX_W_INT_RANGE "an integer from -2147483648 to 2147483647"
#define TVX_W_LONGLONG_RANGE "an integer from -9223372036854775808 to 9223372036854775807"
/* ... and of an integer a float parameter cannot hold exactly. */
#define TVX_W_DOUBLE_EXACT "a number that a float holds exactly"

/* Requests.  swig_request_begin gives the calling thread's request a number
 * of its own (never 0, never reused); swig_request_number is that number
 * (0 outside a request).  swig_request_keep notes a record made in the
 * request that its end must see (the sessions it opened): 0, or -1 when the
 * note could not be kept.  swig_request_end calls `end` once for every
 * record noted, in the order noted, with the serial noted with it, then
 * forgets them and ends the number. */
void swig_request_begin(void);
unsigned long long swig_request_number(void);
int swig_request_keep(void *record, unsigned long long serial);
void swig_request_end(void (*end)(void *record, unsigned long long serial));

#ifdef __cplusplus
}
#endif

#endif
