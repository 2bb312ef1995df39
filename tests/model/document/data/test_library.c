/* A tiny shared library that the document tests load; built twice with
   different answers so that a test can tell which file was loaded. */

#ifndef ZORVEL_TEST_ANSWER
#define ZORVEL_TEST_ANSWER 42
#endif

int zorvel_test_answer(void) { return ZORVEL_TEST_ANSWER; }
