SELECT SQRT(I) AS r, POWER(S, 3) AS p, EXP(0) AS e, LOG(1) AS l, COS(0) AS c,
       SIN(0) AS s, ATAN(1) * 4 AS pi, ACOS(1) AS ac, ASIN(0) AS asn
FROM NUMS WHERE ID = 2