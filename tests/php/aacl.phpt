--TEST--
Delegated administration from PHP: open the access-control list, add an administrator user, grant two domain permissions, save; exact bytes
--FILE--
<?php
require __DIR__ . '/fake.inc';

$fake = fake_start();
$s = fake_open($fake);

$aacl = session_aacl_get($s);
var_dump(get_resource_type($aacl));
$names = [];
for ($it = aacl_admin_users_iterator_begin($aacl); aacl_admin_users_iterator_has_value($it); aacl_admin_users_iterator_next($it)) {
    $names[] = aacl_admin_users_iterator_value($it);
}
aacl_admin_users_iterator_destroy($it);
echo implode(' ', $names), "\n";

// A new administrator; a name that would change the command is refused
// unsent.
$u = aacl_admin_user_add($aacl, $s, 'kim', 'pw1');
var_dump(get_resource_type($u), admin_user_name_get($u));
var_dump(aacl_admin_user_add($aacl, $s, "eve\r\nREMOVE admin-user name joe", 'x'));

// Two permissions on a domain, in a set that joins the user once saved.
$set = admin_user_get_domain_permissions($u, 'example.com');
var_dump(get_resource_type($set));
var_dump(grant_permission($set, 'createAccounts'), grant_permission($set, 'removeaccounts'));
var_dump(grant_permission($set, 'Manage POP3'));
var_dump(admin_user_permissions_save($set, $u, $s));
var_dump(permission_is_granted(admin_user_get_domain_permissions($u, 'EXAMPLE.COM'), 'createAccounts'));
var_dump(permissions_admin_user_name_get($set));

// A name with blanks on the server level.
$server = admin_user_get_server_permissions($u);
var_dump(grant_permission($server, 'Manage Admin ACL'), admin_user_permissions_save($server, $u, $s));

var_dump(admin_user_destroy($u), aacl_destroy($aacl));
var_dump(fake_received($fake) === "GET VERSION\r\nUSER admin\r\nsecret\r\n"
    . "ENTER AACL\r\nLIST admin-users\r\nLIST admin-groups\r\nLIST server-principals\r\nLIST RESOURCES\r\n"
    . "ADD admin-user NAME kim PASSWORD pw1\r\nSHOW\r\n"
    . "GRANT permission (createAccounts removeAccounts ) on domain name example.com\r\n"
    . "GRANT permission (Manage Admin ACL ) on server\r\n");
var_dump(session_lasterr($s));
session_close($s);
fake_stop($fake);
?>
--EXPECT--
string(7) "_p_aacl"
admin joe
string(13) "_p_admin_user"
string(3) "kim"
NULL
string(14) "_p_permissions"
int(0)
int(0)
int(-1)
int(0)
int(1)
string(3) "kim"
int(0)
int(0)
int(0)
int(0)
bool(true)
NULL
