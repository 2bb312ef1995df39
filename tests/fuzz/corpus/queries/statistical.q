Pr[<=100](<> P(0).done)
Pr[#<=20](<> i == 2) >= 0.3
Pr[x<=30]([] flag)
E[<=50; 200](max: i)
simulate[<=20; 3] { i, k, x }
Pr[<=10](<> P(0).busy) >= Pr[<=10](<> P(1).busy)
