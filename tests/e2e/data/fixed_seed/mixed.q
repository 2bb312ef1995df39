Pr[<=50](<> Listener.m)
Pr[<=30](<> count >= 6)
E[<=40; 100](max: total)
E[<=40; 100](max: a[0] + a[1] + a[2])
simulate[<=15; 2]{count, turn, Worker(0).y, total}
Pr[#<=25](<> Worker(2).done) >= 0.1
Pr([][0,20] count < 10)
