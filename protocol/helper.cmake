tvx_module(NAME helper SOURCES helper.cpp FLEX response.l login.l DEPS socket error)
