// The configuration text: the server's whole configuration as the reply to
// "SHOW config" in the server context shows it, line by line.
#define TVX_MODULE "config_file"
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "protocol/reply_readers.h"
#include "protocol/session_impl.h"
#include "server/show_config.h"
#include "tavrix/alive.h"
#include "tavrix/error.h"
#include "tavrix/server.h"

struct config_file {
    char *text; // owned, terminated; the lines with their own line ends
};

namespace {

// The text grows in one buffer: this much at first, then by the step as
// often as a line needs.
constexpr size_t kFirstSize = 25600;
constexpr size_t kGrowStep = 12800;

struct Text {
    char *data = nullptr;
    size_t length = 0;
    size_t size = 0;

    bool start() {
        data = static_cast<char *>(calloc(kFirstSize, 1));
        if (!data) {
            ERR_MEMORY(kFirstSize);
            return false;
        }
        size = kFirstSize;
        return true;
    }

    bool append(const char *line) {
        size_t n = strlen(line);
        if (n >= SIZE_MAX - length - kGrowStep) {
            ERR_MEMORY(n);
            return false;
        }
        size_t need = length + n + 1;
        if (need > size) {
            size_t grown = size;
            while (grown < need)
                grown += kGrowStep;
            char *bigger = static_cast<char *>(realloc(data, grown));
            if (!bigger) {
                ERR_MEMORY(grown);
                return false;
            }
            data = bigger;
            size = grown;
        }
        memcpy(data + length, line, n + 1);
        length += n;
        return true;
    }
};

// Sends "SHOW config" in the chain's context and collects the lines of the
// reply; 0 or -1.
int read_config(session *s, context_list *chain, show_config_scanner *scanner, Text &text) {
    tcp_connection *conn = session_connection_get(s);
    int status = session_context_ensure(s, chain);
    if (status == 0)
        status = qor_tcp_write_string(conn, "SHOW config\r\n");
    if (status == 0)
        status = read_text_reply(conn, scanner, show_config_lex, show_config_refill, show_config_unread,
                                 [&](int token, const char *line) {
                                     if (token == TOKEN_ENTRY)
                                         return text.append(line) ? 0 : -1;
                                     if (token == TOKEN_ERROR)
                                         ERR_CLI_ERROR(line ? line : "");
                                     else
                                         ERR_CLI_RESPONSE(line ? line : "");
                                     return -1;
                                 });
    return status < 0 ? -1 : 0;
}

} // namespace

extern "C" {

config_file *config_file_load(context_list *chain, session *s) {
    if (!s || !chain || !session_is_open(s) || version_major(s) <= 4)
        return nullptr;
    auto *file = static_cast<config_file *>(calloc(1, sizeof(config_file)));
    if (!file) {
        ERR_MEMORY(sizeof(config_file));
        return nullptr;
    }
    show_config_scanner *scanner = nullptr;
    Text text;
    // Everything the reply needs is made before the command goes out: a
    // reply left unread would be taken for the answer to the next command.
    if (show_configlex_init(&scanner) != 0 || !text.start() || read_config(s, chain, scanner, text) < 0) {
        show_configlex_destroy(scanner);
        free(text.data);
        free(file);
        return nullptr;
    }
    show_configlex_destroy(scanner);
    file->text = text.data;
    tvx_record_born(file, "config_file");
    return file;
}

const char *config_file_string(config_file *file) { return file ? file->text : nullptr; }

void config_file_destroy(config_file *file) {
    if (!file)
        return;
    tvx_record_dead(file);
    free(file->text);
    free(file);
}

} // extern "C"
