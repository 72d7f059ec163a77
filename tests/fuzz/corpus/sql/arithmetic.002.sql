SELECT 2 + 3 * 4 AS a, (2 + 3) * 4 AS b, 10 - 2 - 3 AS c, 2 * 3 / 4 AS d, 2 * (3 / 4) AS e, -2 * -3 AS f,
       10 - (-2) AS g, 7 / 2 AS h, -7 / 2 AS i, 7.0 / 2 AS j, 1 + 2.5 AS k
FROM ONE