// The folder recipient record: opening functions, the name rule and the
// registry information.
#define TVX_MODULE "folder_rcpt"
#include "protocol/list_impl.h"
#include "protocol/session_impl.h"
#include "tavrix/folder_rcpt.h"
#include "folder_rcpt_rec_impl.h"

#include "domain_impl.h"
#include "word_setting.h"

namespace {

// The name fills %s without quotes, so it has to travel as one word: "sales" gives UPDATE
// FOLDERRCPT NAME sales. Opening and renaming share this format, so a new name is held to the
// command that later opens it.
constexpr const char *kUpdateFormat = "UPDATE FOLDERRCPT NAME %s\r\n";

} // namespace

extern "C" {

folder_rcpt *domain_update_folder_rcpt(domain *d, session *s, const char *name) {
    const tvx_child_value values[] = {{name, "folderrcpt_name"}};
    context_list *chain =
        domain_child_chain(d, s, TVX_NO_GATE, CONTEXT_FOLDER_RECIPIENT, kUpdateFormat, values, 1);
    return chain ? folder_rcpt_load(s, chain) : nullptr;
}

folder_rcpt *domain_add_folder_rcpt(domain *d, session *s, const char *name) {
    const tvx_child_value values[] = {{name, "folderrcpt_name"}};
    // Only the command differs from the update path; the record is loaded the same way. The final
    // 1 must equal the number of rows in values and of %s in the format.
    context_list *chain =
        domain_child_chain(d, s, TVX_NO_GATE, CONTEXT_FOLDER_RECIPIENT, "ADD FOLDERRCPT NAME %s\r\n", values, 1);
    return chain ? folder_rcpt_load(s, chain) : nullptr;
}

int folder_rcpt_name_set(folder_rcpt *r, const char *name) {
    return tvx_word_set(&folder_rcpt_desc, r, FOLDER_RCPT_F_NAME, name, "name", kUpdateFormat);
}

registry_information *folder_rcpt_registry_information_get(folder_rcpt *r, session *s) {
    // The chain is read only when r is set, because this argument is evaluated before the helper
    // can look at r.
    context_list *chain = tvx_child_getter_chain(r, r ? r->head.chain : nullptr, s, "folder_rcpt", TVX_NO_GATE,
                                                 false, CONTEXT_NONE, nullptr, nullptr);
    return chain ? registry_information_load(s, chain) : nullptr;
}

} // extern "C"
