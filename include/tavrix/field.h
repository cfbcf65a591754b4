/* Typed settings: one field per setting of a settings record.
 *
 * A record holds its settings as an array of fields in save order, closed by a
 * terminator made with field_init_null.  A field whose flag word is 0 is
 * disabled for the connected server version: it is never loaded or sent, its
 * getters fail with "Invalid argument: field" and its setters with the
 * "Field '%s' is disabled ..." entry.  None of these is a PHP function. */
#ifndef TAVRIX_FIELD_H
#define TAVRIX_FIELD_H

#include "tavrix/api.h"
#include "tavrix/helper.h"
#include "tavrix/services.h"

TVX_BEGIN_DECLS

typedef struct field field;

/* Initialisation: each succeeds once, on a field whose flag word is 0. */
TVX_API int field_init_kind(field *f, const char *key, unsigned kind);
TVX_API int field_init_str(field *f, const char *key);
TVX_API int field_init_str_no_save(field *f, const char *key);
TVX_API int field_init_str_list(field *f, const char *key);
TVX_API int field_init_int(field *f, const char *key);
TVX_API int field_init_int_no_save(field *f, const char *key);
TVX_API int field_init_bool(field *f, const char *key);
TVX_API int field_init_bool_no_save(field *f, const char *key);
TVX_API int field_init_ll(field *f, const char *key);
TVX_API int field_init_services(field *f, const char *key);
TVX_API int field_init_null(field *f);

/* The key alone, for a field left disabled. */
TVX_API int field_name_set(field *f, const char *key);
TVX_API const char *field_name_get(field *f);

/* Kind and mark tests: non-zero when set; 0 for a NULL field (which
 * field_is_uninited counts as not initialised: 1). */
TVX_API int field_is_string(const field *f);
TVX_API int field_is_bool(const field *f);
TVX_API int field_is_list(const field *f);
TVX_API int field_is_no_save(const field *f);
TVX_API int field_is_dirty(const field *f);
TVX_API int field_is_integer(const field *f);
TVX_API int field_is_ll(const field *f);
TVX_API int field_is_services(const field *f);
TVX_API int field_is_uninited(const field *f);
TVX_API int field_is_reseted(const field *f);
/* 1 or 0; -1 with an entry for a NULL or disabled field. */
TVX_API int field_is_inherited(const field *f);
TVX_API int field_is_eset(const field *f);
/* 1 when a field in [first, end) is marked changed. */
TVX_API int fields_are_dirty(const field *first, const field *end);

/* Marks. */
TVX_API int field_set_is_dirty(field *f);
TVX_API int field_reset_is_dirty(field *f);
TVX_API int field_set_inherited(field *f);
TVX_API int field_reset_inherited(field *f);
TVX_API int field_perform_reset(field *f);
TVX_API int field_reset_performed_reset(field *f);
TVX_API int field_set_eset(field *f);
TVX_API int field_reset_eset(field *f);

/* Values.  Setters mark the field changed only when the value differs. */
TVX_API const char *field_string_get(field *f);
TVX_API int field_string_set(field *f, const char *text);
TVX_API int field_integer_get(field *f);
TVX_API int field_integer_set(field *f, int value);
TVX_API const char *field_bool_get(field *f);
TVX_API int field_bool_set(field *f, const char *text);
TVX_API long long field_ll_get(field *f);
TVX_API int field_ll_set_number(field *f, long long value);
TVX_API int field_ll_set(field *f, const char *text);
/* Stores a value shown by the server, converted by the field's kind.
 * Numbers beyond the type's range saturate at its limits. */
TVX_API int field_set(field *f, const char *text);
TVX_API void field_destroy_services(field *f);

/* Sends the field's SET (or ESET) command when it is changed; 0 or -1.
 * A changed string without a value is sent as the empty value "". */
TVX_API int field_save(response_scanner *scanner, tcp_connection *conn, field *f);

TVX_END_DECLS

#endif
