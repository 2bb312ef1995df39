/* after_update runs after each transition's own update: it counts every
   transition. */
A[] steps == n
/* EXPECT:T */

/* before_update saw n before the second transition changed it. */
A[] Worker.done imply seen == 1
/* EXPECT:T */

E<> Worker.done && steps == 2
/* EXPECT:T */

/* The counter never goes back: busy is never seen with n = 0. */
E<> Worker.busy && n == 0
/* EXPECT:F */

/* The hooks run in simulations too: within 5 time units every run has
   taken both transitions (at most 2 + 3). */
Pr[<=5](<> steps == 2)
/* EXPECT:1.0 */
