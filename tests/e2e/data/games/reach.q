control: A<> P.goal
control: A[ not P.bad U P.goal ]
