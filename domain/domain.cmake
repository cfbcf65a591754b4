tvx_records(NAME domain RECORDS domain.rec spe.rec migration_data.rec
            SOURCES domain.cpp domain_list.cpp domain_children.cpp
            DEPS session fields scanners helper socket error alive)
