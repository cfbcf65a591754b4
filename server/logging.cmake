# The logging service with its rules and the reporting service with its
# SNMP trap destinations; both receive on UDP listeners.
tvx_records(NAME logging RECORDS log.rec log_rule.rec report.rec
            SOURCES log.cpp log_rule.cpp report.cpp
            DEPS listeners server session fields scanners helper socket error alive)
