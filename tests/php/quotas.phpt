--TEST--
Quotas and public folders from PHP: an account's quotas read, two set, one inherited, a mailbox quota changed, saved; a domain's public folder with a mailbox added and one removed; exact bytes
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start(['--domain', 'example.com']);
$s = fake_open($fake);
$d = session_update_domain($s, 'example.com');
$a = domain_add_account($d, $s, 'jdoe', 's3cret');
var_dump(account_quotas_get($a, $s), account_save($a, $s));

// The account's quotas: every setting inherits from the domain at first.
$q = account_quotas_get($a, $s);
var_dump(get_resource_type($q), quotas_message_size_get($q), quotas_limit_threshold_is_inherited($q));
var_dump(quotas_message_size_set($q, 52428800.7), quotas_limit_threshold_set($q, 90));
var_dump(quotas_mbox_count_set($q, INF), quotas_mbox_count_get($q));
// An integer the float parameter would round is refused, and nothing of it
// is sent; a fraction is cut toward zero (messageSize above).
set_error_handler(function ($no, $text) { echo "warning: $text\n"; return true; });
var_dump(quotas_mbox_count_set($q, 9007199254740993), quotas_mbox_count_get($q));
restore_error_handler();
var_dump(quotas_total_message_count_inherit($q, $s), quotas_total_message_count_is_inherited($q));
$it = mbox_quota_iterator_begin($q);
for (; mbox_quota_iterator_has_value($it); mbox_quota_iterator_next($it)) {
    echo mbox_quota_name_get(mbox_quota_iterator_value($it)), "\n";
}
mbox_quota_iterator_destroy($it);
$sent = quotas_mbox_quota_get_by_name($q, 'sent');
var_dump(get_resource_type($sent), mbox_quota_message_count_set($sent, 1e6));
var_dump(quotas_save($q, $s), quotas_limit_threshold_is_inherited($q));
quotas_destroy($q);
account_destroy($a);

// The domain's public folder: a mailbox added, one removed, saved.
$p = domain_public_folders_get($d, $s);
var_dump(get_resource_type($p), public_folders_name_get($p), public_folders_save($p, $s));
var_dump(mbox_add($p, 'News'), mbox_add($p, 'two words'), mbox_remove($p, 'inbox'), mbox_remove($p, 'Drafts'));
$it = mbox_iterator_begin($p);
for (; mbox_iterator_has_value($it); mbox_iterator_next($it)) {
    echo mbox_get_name(mbox_iterator_value($it)), "\n";
}
mbox_iterator_destroy($it);
var_dump(public_folders_save($p, $s), public_folders_save($p, $s));
public_folders_destroy($p);

var_dump(fake_received($fake) === "GET VERSION\r\nUSER admin\r\nsecret\r\n"
    . "UPDATE DOMAIN NAME 'example.com'\r\nSHOW\r\nLIST aliases\r\n"
    . "ADD ACCOUNT Name jdoe passwd s3cret\r\nSHOW\r\nLIST aliases\r\nCOMMIT\r\n"
    . "UPDATE ACCOUNT Name jdoe\r\nCONFIG QUOTAS\r\nSHOW\r\nLIST MBOXES\r\n"
    . "SHOW MBOXQUOTA mboxName \"INBOX\"\r\nSHOW MBOXQUOTA mboxName \"Sent\"\r\n"
    . "RESET totalMessageCount\r\nSHOW ATTR totalMessageCount\r\nDONE\r\nCOMMIT\r\n"
    . "UPDATE ACCOUNT Name jdoe\r\nCONFIG QUOTAS\r\nSET messageSize 52428800\r\nSET quotaLimitThreshold 90\r\n"
    . "SET MboxQuota mboxName Sent messageCount 1000000 messageSize 0\r\nDONE\r\nCOMMIT\r\n"
    . "CONFIG PUBLIC-FOLDER\r\nSHOW\r\nLIST MBOXES\r\n"
    . "SET name \"Public\"\r\nADD MBOX News\r\nREMOVE MBOX \"INBOX\"\r\nCOMMIT\r\n");
domain_destroy($d);
fake_stop($fake);
?>
--EXPECT--
NULL
int(0)
string(9) "_p_quotas"
float(10485760)
int(1)
int(0)
int(0)
int(-1)
float(100)
warning: quotas_mbox_count_set() expects parameter 2 ($value) to be a number that a float holds exactly, 9007199254740993 given
NULL
float(100)
int(0)
int(1)
INBOX
Sent
string(13) "_p_mbox_quota"
int(0)
int(0)
int(0)
string(17) "_p_public_folders"
string(6) "Public"
int(0)
int(0)
int(-1)
int(0)
int(-1)
Sent
News
int(0)
int(0)
bool(true)
