// The model's knowledge of the limits contexts (see model_limits.h).
#include "fake/model_limits.h"

namespace fake {

namespace {

// The levels a row exists at.
enum : unsigned {
    // Each level is a bit of its own, so a row can name several in one mask and has_row can test
    // them with a single AND.
    kAccount = 1,
    kClass = 2,
    kDefaults = 4,
    kList = 8,
    // The masks come to 1 + 2 + 4 = 7 for the account levels and 15 with the mailing list added.
    kAccountLevels = kAccount | kClass | kDefaults,
    kEvery = kAccountLevels | kList,
};

// One setting of the limits: its name, its starting value, whether that is stored quoted, and the
// conditions has_row tests.
struct Row {
    const char *key, *value;
    bool quoted;
    unsigned levels;
    int since;              // from this major version on (0: any)
    bool gone_at_account5;  // not at an account from major version 5 on
};

// The values serve twice, as what a limits context starts with and as what an account or a class
// inherits, so a change here alters both. Rows are stored in this order.
const Row kRows[] = {
    {"quotaSendMessageThreshold", "90", false, kList, 0, false},
    {"passExpirationEnabled", "no", false, kAccountLevels, 0, false},
    {"passExpirationInterval", "90", false, kAccountLevels, 0, false},
    {"passRenewalInterval", "0", false, kAccountLevels, 0, false},
    {"passExpirationWarningEnabled", "no", false, kAccountLevels, 0, false},
    {"passExpirationWarningInterval", "7", false, kAccountLevels, 0, false},
    {"passExpirationWarningSubject", "Your password expires", true, kAccountLevels, 0, false},
    {"passExpirationWarningSentDaily", "no", false, kAccountLevels, 0, false},
    {"passHistorySize", "0", false, kAccountLevels, 0, false},
    {"passUnchangeable", "no", false, kAccountLevels, 0, false},
    {"welcomeMessageEnabled", "no", false, kAccountLevels, 0, false},
    {"welcomeMessageSubject", "Welcome", true, kAccountLevels, 0, false},
    {"passExpirationWarningBody", "", true, kAccountLevels, 0, false},
    {"welcomeMessageBody", "", true, kAccountLevels, 0, false},
    {"allowIdentityConfirmation", "yes", false, kAccountLevels, 0, false},
    {"editableContactInfo", "yes", false, kAccountLevels, 0, false},
    {"enableAutoMigration", "no", false, kAccountLevels, 0, false},
    {"enableSharing", "yes", false, kAccountLevels, 0, false},
    {"sentMessagesCount", "0", false, kEvery, 0, false},
    {"sentRecipientsCount", "0", false, kEvery, 0, false},
    {"sentOverquotaFileName", "", true, kEvery, 0, false},
    {"sentOverquotaEmailAddress", "", true, kEvery, 0, false},
    {"sentMessagesSize", "0", false, kEvery, 0, false},
    {"sentMessagesInterval", "60", false, kEvery, 0, false},
    {"pop3ConnectionCount", "5", false, kEvery, 0, false},
    {"imapConnectionCount", "10", false, kEvery, 0, false},
    {"webmailRCPTCount", "100", false, kEvery, 0, false},
    {"webmailSessionCount", "3", false, kEvery, 0, false},
    {"webmailAttSize", "10240", false, kEvery, 0, false},
    {"webmailAttCount", "20", false, kEvery, 0, false},
    {"webmailMessageSize", "20480", false, kEvery, 0, false},
    {"enableActiveSync", "yes", false, kEvery, 0, false},
    {"activeSyncOptions", "mail calendar", false, kEvery, 0, false},
    {"enableOutlookConnector", "no", false, kEvery, 0, false},
    {"enableWebPersonalOrganizer", "yes", false, kEvery, 0, false},
    {"passwordRecoveryMethods", "email question", false, kEvery, 0, false},
    {"usernameRecoveryMethods", "email", false, kEvery, 0, false},
    {"passwordRecoveryFileName", "", true, kEvery, 0, false},
    {"usernameRecoveryFileName", "", true, kEvery, 0, false},
    {"overQuotaThreshold", "95", false, kEvery, 0, true},
    {"rpopConnectionCount", "2", false, kAccountLevels, 0, false},
    {"rpopRetrievalInterval", "30", false, kAccountLevels, 0, false},
    {"maillistUserCount", "1000", false, kList, 0, false},
    {"passwordEnforcementEnabled", "no", false, kAccountLevels, 5, false},
    {"minimumPasswordLength", "6", false, kAccountLevels, 5, false},
    {"maximumPasswordLength", "32", false, kAccountLevels, 5, false},
    {"requiredPasswordCharacters", "", true, kAccountLevels, 5, false},
    {"htmlFilterLevel", "1", false, kAccountLevels, 5, false},
    {"temporaryAliasesCount", "5", false, kEvery, 6, false},
    {"temporaryAliasesInterval", "24", false, kEvery, 6, false},
    {"enableKAV", "yes", false, kAccountLevels, 5, false},
    {"enableKAS", "yes", false, kAccountLevels, 5, false},
    {"passExpirationWarningFileName", "", true, kEvery, 0, false},
    {"welcomeMessageFileName", "", true, kEvery, 0, false},
    {"services", "(smtpIncoming smtpOutgoing pop3 imap webmail)", false, kAccountLevels, 5, false},
};

// Group 1 takes part only in the first form: "domain:example.com/account:bob/limits" gives
// "account", while "domain:example.com/accountdefaultlimits" leaves it unmatched.
const std::regex kLimitsPath(R"(domain:[^/]+/(account|accountclass|list):[^/]+/limits|domain:[^/]+/accountdefaultlimits)");

// Expects a successful match of kLimitsPath. That pattern admits just three owner words, which is
// why whatever is neither account nor accountclass can be taken for a list.
unsigned level_of(const std::smatch &at) {
    if (!at[1].matched)
        return kDefaults;
    const std::string owner = at[1].str();
    return owner == "account" ? kAccount : owner == "accountclass" ? kClass : kList;
}

// Takes a single level bit, not a mask. For example, temporaryAliasesCount is absent at major
// version 5 and present from 6, and overQuotaThreshold disappears at an account from 5 on but
// stays at a class, a list and the domain's defaults.
bool has_row(const Row &row, unsigned level, int major) {
    if (!(row.levels & level) || major < row.since)
        return false;
    return !(row.gone_at_account5 && level == kAccount && major >= 5);
}

} // namespace

// Looks at neither level nor version. An empty result can mean an unknown key as well as a row
// whose value is empty, such as welcomeMessageBody.
std::string limits_inherited_value(const std::string &key) {
    for (const Row &row : kRows)
        if (key == row.key)
            return row.value;
    return std::string();
}

// Limits are filled in when a SHOW arrives, not at installation, because the rows depend on the
// path shown and on the model's version at that moment.
void install_limits(Model &m) {
    m.set_keys["enablepersonalorganizer"] = "enableWebPersonalOrganizer";
    m.on(R"(SHOW)", [](Request &r) {
        std::smatch at;
        if (!std::regex_match(r.path, at, kLimitsPath))
            return std::string();
        const int major = major_of(r.model);
        const unsigned level = level_of(at);
        // Domain defaults and mailing lists are never marked as inheriting, nor is any level
        // before version 5.
        const bool inherits = major >= 5 && (level == kAccount || level == kClass);
        Settings &s = r.settings();
        // Collects every row valid at this level, including those the context already holds, so
        // that the inherited side is complete whatever was set locally.
        Settings above;
        for (const Row &row : kRows) {
            if (!has_row(row, level, major))
                continue;
            above.set(row.key, row.value, row.quoted);
            // Only missing settings are added, so a value changed earlier survives a SHOW, and a
            // repeated SHOW adds nothing more.
            if (!s.has(row.key)) {
                s.set(row.key, row.value, row.quoted);
                // The lookup finds the setting stored just above. Settings that were there before
                // keep their own inherited mark.
                s.find(row.key)->inherited = inherits;
            }
        }
        // Must follow the loop, as the set handed over is complete only then.
        if (inherits)
            r.model.add_inheritance(r.path, above);
        // The reply is empty even for a limits path: this handler just prepares the settings and
        // does not print them.
        return std::string();
    });
}

} // namespace fake
