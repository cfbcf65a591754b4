--TEST--
A domain's permissions from PHP: the sets of users and groups, a change saved in the permissions context; exact bytes
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start(['--domain', 'example.com']);
$s = fake_open($fake);
$d = session_update_domain($s, 'example.com');

$dp = domain_permissions_get($d, $s);
var_dump(get_resource_type($dp));
$it = admin_users_domain_permissions_iterator_begin($dp);
$joe = admin_users_domain_permissions_iterator_value($it);
var_dump(admin_users_domain_permissions_iterator_next($it));
admin_users_domain_permissions_iterator_destroy($it);
var_dump(permissions_admin_user_name_get($joe), permission_is_granted($joe, 'createAccounts'),
         permission_is_denied($joe, 'manageSharing'));
$it = admin_groups_domain_permissions_iterator_begin($dp);
var_dump(permissions_group_user_name_get(admin_groups_domain_permissions_iterator_value($it)));
admin_groups_domain_permissions_iterator_destroy($it);

var_dump(revoke_permission($joe, 'createAccounts'), domain_permissions_save($joe, $dp, $s));
var_dump(domain_permissions_destroy($dp));

var_dump(fake_received($fake) === "GET VERSION\r\nUSER admin\r\nsecret\r\n"
    . "UPDATE DOMAIN NAME 'example.com'\r\nSHOW\r\nLIST aliases\r\n"
    . "CONFIG PERMISSIONS\r\nLIST PERMISSIONS\r\n"
    . "REVOKE permission (createAccounts ) to admin-user name joe\r\n");
domain_destroy($d);
session_close($s);
fake_stop($fake);
?>
--EXPECT--
string(21) "_p_domain_permissions"
int(-1)
string(3) "joe"
int(1)
int(1)
string(8) "helpdesk"
int(0)
int(0)
int(0)
bool(true)
