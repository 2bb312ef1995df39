Pr[<=10](<> e >= 20)
E[<=10; 50](max: e)
E[<=10; 50](max: peak)
simulate[<=6; 2]{e, level, numOf(D)}
Pr[<=10](<> numOf(D) >= 2)
