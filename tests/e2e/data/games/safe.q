control: A[] not P.bad
control: A[ not P.bad W P.safe ]
