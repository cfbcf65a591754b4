// The test side of the stand-in PHP 5 engine: loading an extension the way
// the engine's "extension=" directive does, and running requests that call
// PHP functions by name.
//
// One engine per process, as in PHP.  Modules are loaded and started from
// one thread before requests run; in the thread-safe engine (ZTS) several
// threads may then run requests at once, each with its own Request.
#pragma once

#include <string>
#include <vector>

#include "binding/php5/engine/php5_engine.h"

namespace php5 {

// The engine's figures: a module built for another API or build is refused.
int api_number();
const char *build_id();

// Loads the shared module at path: dlopen, get_module, the API and build
// checks, registration of its functions, module start-up.  Returns the
// empty string, or why the module was refused.
std::string load_module(const std::string &path, zend_module_entry **entry = nullptr);
// Module shutdown of every loaded module, last loaded first.
void shutdown_modules();
// The module start-up's own figures (for the checks of a loaded module).
const zend_module_entry *module(const std::string &name);
// What the module's information callback printed.
std::string module_info(const std::string &name);
// A symbol of a loaded module's shared library (dlsym), or nullptr.
void *module_symbol(const std::string &name, const std::string &symbol);

// The calling thread's compiler globals' active class entry (start-up must
// leave it at none).
void *active_class_entry();
void set_active_class_entry(void *entry);

// The engine's resource types (id from 1) and constants.
int resource_type_count();
std::string resource_type_name(int id);
// 1 and *value when a constant of that name exists (exact name); *flags and
// *module_number describe it.
bool constant(const std::string &name, long *value, int *flags = nullptr, int *module_number = nullptr);

struct FunctionInfo {
    bool found = false;
    int num_args = -1;          // argument entries in the arginfo
    bool has_arg_info = false;
    int required_num_args = 0;  // from the arginfo's head entry
    bool any_by_reference = false;
};
FunctionInfo function_info(const std::string &php_name);
std::vector<std::string> function_names();

// A script variable of a request.
struct Var {
    int index = -1;
};

class Request {
public:
    // Request start-up: the activate callback of every module.
    Request();
    // Ends the request if end() was not called.
    ~Request();
    Request(const Request &) = delete;
    Request &operator=(const Request &) = delete;

    Var null();
    Var integer(long value);
    Var boolean(bool value);
    Var real(double value);
    Var string(const std::string &bytes);
    Var array(const std::vector<Var> &items = {});
    // An object of the stand-in's one class (stdClass) with no properties.
    Var object();
    void set_property(Var object, const std::string &name, Var value);
    // A resource of a resource type registered by the test (another
    // extension's), holding pointer.
    Var foreign_resource(int type, void *pointer);

    // Calls the PHP function (name as the script writes it) with the
    // variables as by-value arguments.  The result is a new variable; PHP
    // NULL when the call ended the request or the request had ended.
    Var call(const std::string &name, const std::vector<Var> &args);

    // The request ended with a fatal error (no later call runs).
    bool ended() const { return ended_; }
    const std::string &fatal() const { return fatal_; }
    int fatal_level() const { return fatal_level_; }
    const std::vector<std::string> &warnings() const { return warnings_; }
    const std::vector<std::string> &notices() const { return notices_; }
    void clear_messages();

    int type(Var v) const;
    long lval(Var v) const;
    double dval(Var v) const;
    std::string str(Var v) const;
    int refcount(Var v) const;
    // A resource variable's handle, its type id (-1 when the resource is no
    // longer in the list) and type name (what get_resource_type() shows;
    // "Unknown" once released).
    long handle(Var v) const;
    int resource_type(Var v) const;
    std::string resource_type_name(Var v) const;
    void *resource_pointer(Var v) const;
    // The variable's zval itself.
    zval *raw(Var v) const;
    // Live resources of the request.
    int resource_count() const;

    // Drops the variable (its reference goes).
    void unset(Var v);
    // Destroys the resource behind the variable now, whatever holds it; the
    // variable keeps the stale handle.
    void release_resource(Var v);

    // Request shutdown: deactivate callbacks, variables, the resource list
    // (each resource's destructor), objects, request memory.  Returns the
    // number of request memory blocks nobody freed (then freed).
    long end();

private:
    void raise_if_ended() const;
    Var keep(zval *value);

    std::vector<zval *> vars_;
    bool ended_ = false;
    bool finished_ = false;
    std::string fatal_;
    int fatal_level_ = 0;
    std::vector<std::string> warnings_;
    std::vector<std::string> notices_;
};

// Registers a resource type of "another extension" (no destructor work).
int register_foreign_resource_type(const std::string &name);

// The calling thread's request memory blocks in use.
long request_blocks_in_use();

} // namespace php5
