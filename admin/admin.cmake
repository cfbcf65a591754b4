# Delegated administration: permission sets, the administrative
# access-control list, administrator users and groups, their scanners, and
# the records below a domain (its permissions and its administrators'
# limits).
tvx_module(NAME admin_scanners FLEX double.l aacl.l aacl_members.l domain_permissions.l DEPS socket error)
tvx_records(NAME admin RECORDS permissions.rec admin_user.rec admin_group.rec admin_limits.rec
                    domain_permissions.rec
            SOURCES permission.cpp aacl.cpp admin_common.cpp admin_user.cpp admin_group.cpp admin_limits.cpp
                    domain_permissions.cpp
            DEPS admin_scanners session fields scanners helper socket error alive domain)
