// Inside the logging and reporting module: what the records of the two
// services and their children share.
#pragma once

#include "log_rec_impl.h"
#include "log_rule_rec_impl.h"
#include "protocol/list_impl.h"
#include "report_rec_impl.h"
#include "tavrix/log.h"
#include "tavrix/report.h"

// The priority of the service's default rule.
constexpr int kDefaultRulePriority = 1000;

// Frees a rule whatever its owner (the element destroy function of the
// rule list and of the queue's removals); 0, or -1 for NULL.
int log_rule_free(void *rule);
