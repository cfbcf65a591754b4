// Setters and saves of named records; see word_setting.h.
#define TVX_MODULE "domain"
#include "word_setting.h"

#include "domain_impl.h"
#include "tavrix/error.h"
#include "tavrix/helper.h"

// Checks a name in stages, null first, then its form, then its length within the command, and
// stores it only after all pass, so a refused value leaves the record unchanged.
int tvx_word_set(const rec_desc *d, void *record, int index, const char *value, const char *arg,
                 const char *format) {
    if (!record)
        err_arg(d->module, __LINE__, d->name);
    if (!value)
        err_arg(d->module, __LINE__, arg);
    if (!record || !value)
        return -1;
    if (!*value || !value_fits_word(value)) {
        err_arg(d->module, __LINE__, arg);
        return -1;
    }
    if (!tvx_command_fits(format, value))
        return -1;
    return rec_str_set(d, record, index, value);
}

bool tvx_lookup_args(const char *module, const void *owner, const char *text) {
    // Both tests run before the return, so two missing arguments give two entries.
    if (!owner)
        err_arg(module, __LINE__, "##type");
    if (!text)
        err_arg(module, __LINE__, "data");
    return owner && text;
}
