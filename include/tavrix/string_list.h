/* String lists: a ring of owned texts with optional hooks that may veto an
 * addition or a removal.  A script walks one from string_list_iterator_begin
 * with string_list_get_next until string_list_easy_call says it reached the
 * first entry again. */
#ifndef TAVRIX_STRING_LIST_H
#define TAVRIX_STRING_LIST_H

#include "tavrix/api.h"

TVX_BEGIN_DECLS

typedef struct string_list_header string_list_header;
typedef struct string_list string_list;
/* Called as hook(user data, list name, node); -1 vetoes the change. */
typedef int (*string_list_hook)(void *user_data, const char *name, string_list *node);

TVX_API string_list_header *string_list_header_init(void *user_data, const char *name, string_list_hook on_add,
                                                    string_list_hook on_remove);
TVX_PHP TVX_API string_list_header *string_list_header_destroy(string_list_header *header);
/* For the owner: empties the list and frees the header itself. */
TVX_API void string_list_header_free(string_list_header *header);
TVX_API string_list *string_list_create(const char *text);
TVX_PHP TVX_API void string_list_destroy(string_list *node);
TVX_API int string_list_append(string_list_header *header, const char *text);
TVX_API int string_list_append_existing(string_list_header *header, string_list *node);
TVX_API int string_list_append_format(string_list_header *header, const char *format, const char *text);
TVX_API int string_list_append_format2(string_list_header *header, const char *format, const char *a, const char *b);
TVX_API int string_list_remove(string_list_header *header, string_list *node);
TVX_API int string_list_remove_destroy(string_list_header *header, string_list *node);

TVX_PHP TVX_API string_list *string_list_iterator_begin(string_list_header *header);
TVX_PHP TVX_API string_list *string_list_get_next(string_list *node);
TVX_API string_list *string_list_get_prev(string_list *node);
TVX_PHP TVX_API int string_list_has_value(string_list *node);
TVX_PHP TVX_API const char *string_list_get_value(string_list *node);
TVX_PHP TVX_API int string_list_easy_call(string_list *a, string_list *b);

TVX_END_DECLS

#endif
