drop index G.GM;
drop index G.GKN;
drop index G.GD;
drop index G.GK;
drop index G.GKM;
drop index E.EM