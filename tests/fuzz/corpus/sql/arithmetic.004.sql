SELECT I + -1 AS a, I * 1 AS b, L - 1 AS c, 46340 * 46340 AS d, 2147483646 + 1 AS e, 2147483647 + 1 AS f,
       -I AS g, 0 - I AS h
FROM A WHERE ID = 1