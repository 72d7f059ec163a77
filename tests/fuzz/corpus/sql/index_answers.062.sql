select BV.V, (select count(*) from N where N.I < BV.V) as LT, (select count(*) from N where N.S <= BV.V) as LE,
  (select count(*) from N where N.L > BV.V) as GT, (select count(*) from N where N.S >= BV.V) as GE,
  (select count(*) from N where N.I = BV.V) as EQ, (select count(*) from N where BV.V > N.L) as RL
from BV