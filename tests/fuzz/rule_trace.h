/* Included ahead of a scanner built for the rule-coverage harness: every
 * rule whose action runs is counted by its number, which flex gives the
 * rules in the order of the .l file. */
#ifndef TAVRIX_TESTS_FUZZ_RULE_TRACE_H
#define TAVRIX_TESTS_FUZZ_RULE_TRACE_H

#ifdef __cplusplus
extern "C" {
#endif
void tvx_rule_fired(int rules, int rule);
#ifdef __cplusplus
}
#endif

/* YY_NUM_RULES counts flex's default rule too, last. */
#define TVX_SCAN_RULE_FIRED(rule) tvx_rule_fired(YY_NUM_RULES - 1, (rule))

#endif
