/*
 * Failed checks add to one counter and the test carries on, so a single run can report several
 * failures. The macros print the place and the expression to standard error and raise the counter;
 * main ends by returning result(), which turns the count into the exit code.
 */
#pragma once

// The few assertions the Windows-layer tests need: each failed check is
// printed with its place and counted; main returns the count's verdict.

#include <cstdio>
#include <string>

namespace winTest {
// The static inside an inline function is shared by all source files of the program. It is
// returned by reference so that the macros can raise it.
inline int &failures()
{
    static int count = 0;
    return count;
}
inline int result()
{
    if (failures())
        fprintf(stderr, "%d check(s) failed\n", failures());
    else
        printf("all checks passed\n");
    return failures() ? 1 : 0;
}
} // namespace winTest

// The do-while wrapper makes the macro one statement, so it works in an if without braces before
// an else.
#define CHECK(cond)                                                                                          \
    do {                                                                                                     \
        if (!(cond)) {                                                                                       \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #cond);                         \
            ++winTest::failures();                                                                           \
        }                                                                                                    \
    } while (0)

// Both sides are copied into strings first, so each argument is evaluated once and char pointers
// compare by content.
#define CHECK_EQ_STR(a, b)                                                                                   \
    do {                                                                                                     \
        const std::string checkA_ = (a);                                                                     \
        const std::string checkB_ = (b);                                                                     \
        if (checkA_ != checkB_) {                                                                            \
            fprintf(stderr, "%s:%d: check failed: %s == %s\n  got:      \"%s\"\n  expected: \"%s\"\n",       \
                __FILE__, __LINE__, #a, #b, checkA_.c_str(), checkB_.c_str());                               \
            ++winTest::failures();                                                                           \
        }                                                                                                    \
    } while (0)
