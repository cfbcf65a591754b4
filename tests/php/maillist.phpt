--TEST--
Mailing lists from PHP: create one with a removed header and a subscriber, save, open it again; exact bytes
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start(['--domain', 'example.com']);
$s = fake_open($fake);
$d = session_update_domain($s, 'example.com');

$l = domain_add_maillist($d, $s, 'news', 'pw1', 'boss@example.com');
var_dump(get_resource_type($l), maillist_admin_email_get($l));
var_dump(remove_header_add($l, 'X-Spam'), remove_header_add($l, 'two words'));
$u = list_user_add($l, 'ann+news@example.com', 'Ann');
var_dump(get_resource_type($u), list_user_get_email($u));
var_dump(list_user_add($l, 'bob@example.com', 'Bob "the" Builder'));
var_dump(maillist_description_set($l, 'Weekly news'));
var_dump(maillist_save($l, $s));
var_dump(maillist_destroy($l));

// Opened again: the server kept the header and the subscriber.
$l = domain_update_maillist($d, $s, 'news');
var_dump(maillist_description_get($l));
$it = remove_header_iterator_begin($l);
var_dump(remove_header_name_get(remove_header_iterator_value($it)));
remove_header_iterator_destroy($it);
$it = list_user_iterator_begin($l);
$u = list_user_iterator_value($it);
var_dump(get_resource_type($u), list_user_get_email($u), list_user_get_name($u));
var_dump(list_user_iterator_next($it), list_user_iterator_has_value($it));
list_user_iterator_destroy($it);
maillist_destroy($l);
domain_destroy($d);

var_dump(fake_received($fake) === "GET VERSION\r\nUSER admin\r\nsecret\r\n"
    . "UPDATE DOMAIN NAME 'example.com'\r\nSHOW\r\nLIST aliases\r\n"
    . "ADD LIST NAME news passwd pw1 adminEmail boss@example.com\r\nSHOW\r\nLIST RemoveHeaders\r\n"
    . "SET description \"Weekly news\"\r\nADD REMOVEHEADER X-Spam\r\n"
    . "ADD USER EMAIL \"ann+news@example.com\" NAME \"Ann\"\r\nDONE\r\nCOMMIT\r\n"
    . "UPDATE LIST NAME news\r\nSHOW\r\nLIST RemoveHeaders\r\nLIST users\r\n");
session_close($s);
fake_stop($fake);
?>
--EXPECT--
string(11) "_p_maillist"
string(16) "boss@example.com"
int(0)
int(-1)
string(12) "_p_list_user"
string(20) "ann+news@example.com"
NULL
int(0)
int(0)
int(0)
string(11) "Weekly news"
string(6) "X-Spam"
string(12) "_p_list_user"
string(20) "ann+news@example.com"
string(3) "Ann"
int(-1)
int(0)
bool(true)
