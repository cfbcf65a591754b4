// The model's knowledge of the mail services (see model_mail.h).
#include "fake/model_mail.h"
#include "fake/model_seed.h"

namespace fake {

namespace {

// Gives the mail services and their sub-contexts their default settings from the tables below.
// install_mail registers the services with add_service, which takes the defaults, and fills
// mapping data, connection data and mobility through seed, which writes to the store directly. The
// two proxies share their tables and differ only in the greeting.
template <size_t N> void seed(Model &m, const std::string &path, const Seed (&seeds)[N]) {
    Settings &s = m.context(path);
    // All or nothing: a context that holds even one setting is left alone and does not get the
    // missing defaults.
    if (s.items.empty())
        s = settings_of(seeds);
}

const Seed kSmtpIn[] = {
    {"logType", "file", false},          {"logLevel", "3", false},
    {"logHost", "", false},              {"maxConnThreads", "100", false},
    {"minConnThreads", "5", false},      {"maxErrors", "10", false},
    {"maxAuthErrors", "3", false},       {"userdbConnectorType", "internal", false},
    {"userdbConnectorName", "", true},   {"maxReceivedHeaders", "30", false},
    {"enableSmtpRouting", "no", false},
};
const Seed kSmtpInMapping[] = {
    {"userMap", "local", true}, {"mappingHost", "127.0.0.1", true}, {"mappingPort", "25", false}};

// Common to the POP3 and IMAP proxies, so a change here reaches both; the greeting is added by
// proxy_defaults.
const Seed kProxyCommon[] = {
    {"maxErrors", "10", false},         {"maxAuthErrors", "3", false},
    {"maxConnThreads", "50", false},    {"minConnThreads", "2", false},
    {"logLevel", "3", false},           {"logHost", "", true},
    {"logType", "file", true},          {"allowStartTLS", "yes", false},
    {"userdbConnectorType", "internal", true}, {"userdbConnectorName", "", true},
    {"authenticateOnProxy", "no", false},
};
const Seed kProxyMapping[] = {
    {"userMap", "", true}, {"mappingHost", "backend.example.com", true}, {"mappingPort", "0", false}};
const Seed kConnection[] = {
    {"rwTimeout", "60", false}, {"maxConnections", "100", false}, {"sslEnable", "no", false},
    {"localInterface", "0.0.0.0", true}};

const Seed kProcessing[] = {
    {"logType", "file", true},           {"logLevel", "3", false},
    {"logHost", "", true},               {"maxSchedInterval", "3600", false},
    {"schedInterval", "60", false},      {"maxRetryCount", "10", false},
    {"queuePath", "/var/lib/quorel/queue", true}, {"queueEntryCount", "1000", false},
    {"deliveryThreads", "10", false},    {"procQueueSize", "500", false},
    {"messagesPerSecond", "100", false}, {"disableInterval", "30", false},
    {"filteringThreads", "4", false},    {"greylistingCache", "10000", false},
};
const Seed kRpop[] = {
    {"logType", "file", false}, {"logLevel", "3", false}, {"logHost", "", false},
    {"maxConnThreads", "10", false}, {"minConnThreads", "1", false}};
const Seed kSmtpOut[] = {
    {"logType", "file", false},       {"logLevel", "3", false},      {"logHost", "", false},
    {"maxConnThreads", "100", false}, {"minConnThreads", "5", false}, {"enableIPv6", "yes", false}};
const Seed kMobility[] = {{"enableMobileWebmail", "yes", false}, {"enableActiveSync", "no", false}};

// Works on a fresh copy of the common table for each call, so the greeting of one proxy cannot end
// up in the other.
Settings proxy_defaults(const char *greeting) {
    Settings s = settings_of(kProxyCommon);
    s.set("greetingsText", greeting, true);
    return s;
}

} // namespace

// owner is a context path without a trailing slash: "server/pop3-proxy" seeds
// "server/pop3-proxy/mappingdata". It stands outside the unnamed namespace so that other proxies
// can use the same defaults.
void seed_mapping_data(Model &m, const std::string &owner) { seed(m, owner + "/mappingdata", kProxyMapping); }

void seed_connection_data(Model &m, const std::string &owner) { seed(m, owner + "/connectiondata", kConnection); }

void install_mail(Model &m) {
    m.add_service("server/smtp-incoming", settings_of(kSmtpIn));
    // Does not go through seed_mapping_data, because SMTP incoming starts from values of its own,
    // such as the userMap "local" and port 25.
    seed(m, "server/smtp-incoming/mappingdata", kSmtpInMapping);
    m.add_service("server/pop3-proxy", proxy_defaults("Quorel POP3 proxy ready"));
    m.add_service("server/imap-proxy", proxy_defaults("Quorel IMAP proxy ready"));
    for (const char *owner : {"server/pop3-proxy", "server/imap-proxy"}) {
        seed_mapping_data(m, owner);
        seed_connection_data(m, owner);
    }
    m.add_service("server/processing", settings_of(kProcessing));
    m.add_service("server/rpop", settings_of(kRpop));
    m.add_service("server/smtp-outgoing", settings_of(kSmtpOut));
    // Only settings are stored for mobility; it is not registered as a service.
    seed(m, "server/mobility", kMobility);
}

} // namespace fake
