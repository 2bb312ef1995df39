/* Estimation: the job has left wait by time 2 with probability 2/4 = 0.5; the
   printed interval (95% confidence, width at most 0.1) contains it. */
Pr[<=2](<> !Job.wait)

/* The same goal bounded by the clock x instead of time (x is the global
   time here): 3/4 = 0.75 by x = 3. */
Pr[x<=3](<> !Job.wait)

/* A bound on the number of steps: one step leaves wait and passes the
   branch point, so run is reached within one step with probability 3/4. */
Pr[#<=1](<> Job.run)

/* The error probability is 1/4. */
Pr[<=10](<> Job.error)

/* Hypothesis tests: NOT satisfied (1/4 is below 0.5), then satisfied. */
Pr[<=10](<> Job.error) >= 0.5
Pr[<=10](<> Job.error) <= 0.5

/* Comparison: satisfied, since 3/4 > 1/4. */
Pr[<=10](<> Job.done) >= Pr[<=10](<> Job.error)

/* Expectations over 500 runs: the mean start time is 2 (the middle of
   [0, 4]); the mean energy is 1.125. Each interval contains its value. */
E[<=10; 500](max: started)
E[<=10; 500](max: e)

/* Two runs up to time 6, observing e and whether the job runs (1 or 0).
   With -O csv the verifier writes job.xta-q10.plot, a gnuplot script, and
   one file job.xta-q10-s<run>-e<series>.csv per run and series, next to
   the model; otherwise it prints the points. */
simulate[<=6; 2]{e, Job.run}

/* MITL: left wait within [0, 2] (0.5); never in error over [0, 10] (0.75);
   waiting until it runs, within [0, 2] (1/2 * 3/4 = 0.375). */
Pr(<>[0,2] !Job.wait)
Pr([][0,10] !Job.error)
Pr(Job.wait U[0,2] Job.run)
