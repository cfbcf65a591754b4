/* The upload of a webmail filter body in the CLI's current context. */
#ifndef TAVRIX_WMFILTER_H
#define TAVRIX_WMFILTER_H

#include "tavrix/api.h"
#include "tavrix/session.h"

TVX_BEGIN_DECLS

/* Sends "UPLOAD WMFILTER", waits for the server's continuation line, sends
 * the content as a multi-line body (lines made of one dot doubled) and the
 * closing dot line, and reads the final status.  The CLI is neither moved
 * nor left: the caller has brought it where the filter belongs.  0, or -1
 * at the first step that fails. */
TVX_API int upload_wmfilter(session *s, const char *content);

/* The same exchange for any command that asks for a body (the script
 * filter's "UPLOAD FILTER\r\n"); a missing or unfit content is refused
 * naming `content_name`. */
TVX_INTERNAL int upload_body(session *s, const char *command, const char *content, const char *content_name);

TVX_END_DECLS

#endif
