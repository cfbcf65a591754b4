tvx_module(NAME scanners FLEX pairs.l load_field.l list.l ip_rules.l DEPS socket error)
